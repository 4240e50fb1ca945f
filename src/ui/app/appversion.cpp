/*
 * Turns the build's NIMBREL_VERSION string literal into a QString.
 */
#include "appversion.h"

#include "nimbrelversion.h"

namespace AppVersion {

QString text()
{
    return QStringLiteral(NIMBREL_VERSION);
}

} // namespace AppVersion
