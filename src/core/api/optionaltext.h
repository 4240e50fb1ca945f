#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// What every optional text offers, read like std::optional<QString>, on top of the holder's
// get() (the text, or nullptr when absent). The text is only reachable read-only, so nothing can
// turn a present empty text into an absent one behind the holder's back.
template<typename Holder>
class OptionalTextReads
{
public:
    bool has_value() const { return self().get() != nullptr; }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return *self().get(); }
    const QString *operator->() const { return self().get(); }
    const QString &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return *self().get();
    }
    QString value_or(QString fallback) const { return has_value() ? **this : fallback; }
    operator std::optional<QString>() const
    {
        return has_value() ? std::optional<QString>(**this) : std::nullopt;
    }

    friend bool operator==(const Holder &a, const Holder &b)
    {
        const QString *x = a.get();
        const QString *y = b.get();
        return x && y ? *x == *y : !x == !y;
    }
    friend bool operator==(const Holder &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!b || *a == *b);
    }
    friend bool operator==(const Holder &a, const QString &b) { return a.has_value() && *a == b; }
    friend bool operator==(const Holder &a, std::nullopt_t) { return !a.has_value(); }

    // The same hash as std::optional<QString> with the same contents gets from records.cpp.
    friend size_t qHash(const Holder &text, size_t seed = 0)
    {
        seed = qHashMulti(seed, text.has_value());
        return text.has_value() ? qHash(*text, seed) : seed;
    }

private:
    const Holder &self() const { return static_cast<const Holder &>(*this); }
};

// An optional text one QString wide: absent is the null QString, and a present empty text points
// at a static empty buffer, so absent and empty stay apart.
class OptionalText : public OptionalTextReads<OptionalText>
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

    const QString *get() const { return m_text.isNull() ? nullptr : &m_text; }
    void reset() { m_text = QString(); }

private:
    static QString present(QString text)
    {
        if (text.isNull())
            return QString::fromRawData(reinterpret_cast<const QChar *>(u""), 0); // empty, not null
        return text;
    }

    QString m_text;
};

// An optional text that is usually absent, one pointer wide: a present text is held out of line.
// Copies are deep (one small allocation for a present text; the characters stay shared).
class RareText : public OptionalTextReads<RareText>
{
public:
    RareText() = default;
    RareText(std::nullopt_t) {}
    RareText(QString text) : m_text(std::make_unique<const QString>(std::move(text))) {}
    RareText(const std::optional<QString> &text)
    {
        if (text)
            m_text = std::make_unique<const QString>(*text);
    }
    RareText(const RareText &other)
        : m_text(other.m_text ? std::make_unique<const QString>(*other.m_text) : nullptr)
    {
    }
    RareText(RareText &&) noexcept = default;
    RareText &operator=(const RareText &other)
    {
        if (this != &other)
            m_text = other.m_text ? std::make_unique<const QString>(*other.m_text) : nullptr;
        return *this;
    }
    RareText &operator=(RareText &&) noexcept = default;
    RareText &operator=(std::nullopt_t)
    {
        m_text.reset();
        return *this;
    }
    RareText &operator=(QString text)
    {
        m_text = std::make_unique<const QString>(std::move(text));
        return *this;
    }

    const QString *get() const { return m_text.get(); }
    void reset() { m_text.reset(); }

private:
    std::unique_ptr<const QString> m_text;
};
