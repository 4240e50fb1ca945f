/*
 * Turns a transfer's kind and origin into the fixed lowercase texts that stand for them.
 */
#include "transfertask.h"

using namespace Qt::StringLiterals;

QString rawValue(TransferTask::Kind kind)
{
    return kind == TransferTask::Kind::upload ? u"upload"_s : u"download"_s;
}

QString rawValue(TransferTask::Origin origin)
{
    return origin == TransferTask::Origin::user ? u"user"_s : u"sync"_s;
}
