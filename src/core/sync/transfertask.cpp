#include "transfertask.h"

using namespace Qt::StringLiterals;

QString rawValue(TransferTask::Kind kind)
{
    return kind == TransferTask::Kind::upload ? u"upload"_s : u"download"_s;
}
