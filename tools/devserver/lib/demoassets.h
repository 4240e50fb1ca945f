#pragma once

#include <QByteArray>

// Small real files for the demo tree.
QByteArray demoJpeg(int which); // 0: a sunset, 1: mountains
QByteArray demoZip();
QByteArray demoDocx();
