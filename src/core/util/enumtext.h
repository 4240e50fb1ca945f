#pragma once

#include <QList>
#include <QString>

#include <optional>

// The case of an enumeration whose text (a wire text or raw value) is text, looking through
// cases with toText; std::nullopt when no case has that text. Keeps each enumeration's one
// switch from case to text the only place its texts are written.
template<typename E, typename ToText>
std::optional<E> enumFromText(const QList<E> &cases, ToText toText, const QString &text)
{
    for (const E value : cases) {
        if (toText(value) == text)
            return value;
    }
    return std::nullopt;
}
