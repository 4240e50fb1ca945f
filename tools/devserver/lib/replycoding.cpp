/*
 * Picks a coding from the request's Accept-Encoding and the reply's Content-Type, compresses an
 * in-memory body in one call and swaps it for a content provider of known length. The reply must
 * therefore already have its body and Content-Type when encode runs. Either compressor returns
 * nullopt on failure, which leaves the reply untouched.
 */
#include "replycoding.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Fast levels: a few hundred megabytes a second, a sixth to an eighth of JSON's size.
constexpr int BrotliQuality = 1;
constexpr int GzipLevel = 1;

std::optional<std::string> brotli(const std::string &body)
{
    // Goes in as the buffer's capacity and comes back as the bytes written, hence the resize
    // below. A bound of 0 means the input is too large for one call.
    size_t size = BrotliEncoderMaxCompressedSize(body.size());
    if (size == 0)
        return std::nullopt;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const uint8_t *>(body.data()), &size,
                               reinterpret_cast<uint8_t *>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> gzip(const std::string &body)
{
    z_stream stream{};
    // 15 window bits, +16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, GzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // With room for deflateBound, a single Z_FINISH call can end the stream; any status but
    // Z_STREAM_END counts as failure.
    std::string out(deflateBound(&stream, uLong(body.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    stream.avail_in = uInt(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const size_t written = out.size() - stream.avail_out;
    // Runs before the status check so that zlib's state is freed on failure too.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(written);
    return out;
}

} // namespace

QByteArray DevCoding::encode(const httplib::Request &req, httplib::Response &res)
{
    using httplib::detail::EncodingType;
    const EncodingType type = httplib::detail::encoding_type(req, res);
    if (res.content_provider_) {
        if (!res.is_chunked_content_provider_)
            return {};
        return type == EncodingType::Brotli ? "br" : type == EncodingType::Gzip ? "gzip" : QByteArray();
    }
    if (res.body.empty() || type == EncodingType::None)
        return {};
    const QByteArray coding = type == EncodingType::Brotli ? "br" : "gzip";
    const std::optional<std::string> coded = type == EncodingType::Brotli ? brotli(res.body) : gzip(res.body);
    if (!coded)
        return coding; // left to httplib, which compresses it after the handler
    // Shared with the lambda, because httplib asks for the bytes after this function has returned.
    auto body = std::make_shared<const std::string>(std::move(*coded));
    const std::string contentType = res.get_header_value("Content-Type");
    // Headers are a multimap and set_content_provider adds Content-Type again, so keeping the old
    // one would send it twice.
    res.headers.erase("Content-Type");
    res.body.clear();
    res.set_header("Content-Encoding", coding.toStdString());
    res.set_content_provider(body->size(), contentType,
                             [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                 return sink.write(body->data() + offset, length);
                             });
    return coding;
}
