// Compiled with nimbrel_core's include path only; it must not compile.
#include <QtGui/QColor>
QColor probeColor() { return QColor(); }
