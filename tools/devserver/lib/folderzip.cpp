// A folder download: not available yet.
#include "devserverprivate.h"

using namespace Qt::StringLiterals;

void DevServer::Private::downloadFolderAsZip(DevCall &, const DiskStore::Loc &)
{
    throw DevWire::badRequest(u"Папку скачать нельзя."_s);
}
