#include "bytecountformatter.h"

#include "interfacelanguage.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

struct Unit {
    const char *name; // translated in the context "ByteCountFormatter"
    int decimals;
};

// Index 0 is the byte; each next unit is 1000 times the previous one.
constexpr std::array<Unit, 5> units{{{QT_TRANSLATE_NOOP("ByteCountFormatter", "байт"), 0},
                                      {QT_TRANSLATE_NOOP("ByteCountFormatter", "КБ"), 0},
                                      {QT_TRANSLATE_NOOP("ByteCountFormatter", "МБ"), 1},
                                      {QT_TRANSLATE_NOOP("ByteCountFormatter", "ГБ"), 2},
                                      {QT_TRANSLATE_NOOP("ByteCountFormatter", "ТБ"), 2}}};

} // namespace

QString ByteCountFormatter::format(qint64 bytes)
{
    // The interface's language sets the numbers' form: "1,5 МБ", "1.5 MB".
    if (InterfaceLanguage::current() == InterfaceLanguage::Language::english)
        return format(bytes, QLocale(QLocale::English, QLocale::UnitedStates));
    return format(bytes, QLocale(QLocale::Russian, QLocale::Russia));
}

QString ByteCountFormatter::format(qint64 bytes, const QLocale &locale)
{
    const bool negative = bytes < 0;
    // Magnitude as a double: exact up to 2^53, far beyond any disk.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);

    size_t unit = 0;
    double scaled = magnitude;
    while (unit + 1 < units.size() && scaled >= 1000.0) {
        scaled /= 1000.0;
        ++unit;
    }
    // Round in the chosen unit; a value that rounds up to 1000 belongs to the next unit.
    auto rounded = [](double value, int decimals) {
        const double factor = std::pow(10.0, decimals);
        return std::round(value * factor) / factor;
    };
    double value = rounded(scaled, units[unit].decimals);
    if (value >= 1000.0 && unit + 1 < units.size()) {
        ++unit;
        value = rounded(scaled / 1000.0, units[unit].decimals);
    }

    QString number = locale.toString(value, 'f', QLocale::FloatingPointShortest);
    if (negative && value != 0.0)
        number.prepend(locale.negativeSign());
    return number + u' ' + QCoreApplication::translate("ByteCountFormatter", units[unit].name);
}
