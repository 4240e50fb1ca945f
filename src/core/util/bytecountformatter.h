#pragma once

#include <QLocale>
#include <QString>

// Byte counts as a file manager shows them: decimal (1000-based) units with Russian names,
// "байт" below 1 КБ, КБ without decimals, МБ with one, ГБ and ТБ with two, trailing zeros
// dropped, the unit chosen after rounding (999 999 bytes are "1 МБ"). Numbers follow locale
// (by default the interface's: "1,5 МБ", or "1.5 MB" in English); the units' names are
// translated with the rest of the interface.
class ByteCountFormatter
{
public:
    static QString format(qint64 bytes);
    static QString format(qint64 bytes, const QLocale &locale);
};
