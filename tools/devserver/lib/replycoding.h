#pragma once

#include <QByteArray>

#include <httplib.h>

// The content coding of the stand-in's replies. httplib would compress a body held in memory
// after the handler, at its compressors' default levels (brotli's highest quality: about 0.3 s
// for a page of 500 children, which every listing would wait for). The stand-in compresses such
// a body itself, at a fast level, by the same rule httplib applies (JSON and text, when the
// request accepts brotli or gzip, brotli first), and sends it as a body of known length.
namespace DevCoding {

// Compresses the body of res when the rule above asks for it; returns the content coding as
// sent ("br", "gzip"), empty when the body goes as it is. A chunked stream is still compressed
// by httplib (its coding is returned); a body of known length from a provider goes as it is.
QByteArray encode(const httplib::Request &req, httplib::Response &res);

} // namespace DevCoding
