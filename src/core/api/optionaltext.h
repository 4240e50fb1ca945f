#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

// A text that may be absent, read like std::optional<QString> but one QString wide: absent is the
// null QString, and a present empty text points at a static empty buffer, so absent and empty
// stay apart. The text is only reachable read-only, so nothing can turn a present empty text
// into an absent one behind its back.
class OptionalText
{
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(QString text) : m_text(present(std::move(text))) {}
    OptionalText(const std::optional<QString> &text)
    {
        if (text)
            m_text = present(*text);
    }
    OptionalText(const OptionalText &) = default;
    OptionalText(OptionalText &&other) noexcept : m_text(std::exchange(other.m_text, QString())) {}
    OptionalText &operator=(const OptionalText &) = default;
    OptionalText &operator=(OptionalText &&other) noexcept
    {
        m_text = std::exchange(other.m_text, QString());
        return *this;
    }
    OptionalText &operator=(std::nullopt_t)
    {
        m_text = QString();
        return *this;
    }
    OptionalText &operator=(QString text)
    {
        m_text = present(std::move(text));
        return *this;
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return m_text; }
    const QString *operator->() const { return &m_text; }
    const QString &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString value_or(QString fallback) const { return has_value() ? m_text : fallback; }
    void reset() { m_text = QString(); }
    operator std::optional<QString>() const
    {
        return has_value() ? std::optional<QString>(m_text) : std::nullopt;
    }

    bool operator==(const OptionalText &other) const
    {
        return has_value() == other.has_value() && m_text == other.m_text;
    }
    bool operator==(const std::optional<QString> &other) const
    {
        return has_value() == other.has_value() && (!other || m_text == *other);
    }
    bool operator==(const QString &other) const { return has_value() && m_text == other; }
    bool operator==(std::nullopt_t) const { return !has_value(); }

    // The same hash as std::optional<QString> with the same contents gets from records.cpp.
    friend size_t qHash(const OptionalText &text, size_t seed = 0)
    {
        seed = qHashMulti(seed, text.has_value());
        return text.has_value() ? qHash(text.m_text, seed) : seed;
    }

private:
    static QString present(QString text)
    {
        if (text.isNull())
            return QString::fromRawData(reinterpret_cast<const QChar *>(u""), 0); // empty, not null
        return text;
    }

    QString m_text;
};
