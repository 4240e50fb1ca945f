/*
 * Shows and edits the store's sharing state in a dialog; the sheet itself keeps no copy of the
 * settings. A change by the person goes through editSettings() into the store, and the store's
 * signals lead to the refresh methods, which put the values back into the controls. Publishing and
 * withdrawing run as detached tasks: after publishing the sheet stays open for the link, after
 * withdrawing it closes. Each way of finishing the dialog passes through done(), which also lowers
 * the store's flag for the sheet.
 */
#include "sharesheetview.h"

#include "menubar/panelstyle.h"
#include "menubar/symbolview.h"
#include "menubar/tonelabel.h"

#include "api/records.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "util/async.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

QString rightLabel(ShareRight right)
{
    // Has no default branch, so a compiler can point out a right added to the enumeration without
    // a label here.
    switch (right) {
    case ShareRight::Read:
        return QCoreApplication::translate("ShareSheetView", "Просмотр");
    case ShareRight::Write:
        return QCoreApplication::translate("ShareSheetView", "Редактирование");
    case ShareRight::ReadOnly:
        return QCoreApplication::translate("ShareSheetView", "Просмотр без скачивания");
    case ShareRight::ReadWithPassword:
        return QCoreApplication::translate("ShareSheetView", "По паролю");
    case ShareRight::ReadWithPasswordNoDownload:
        return QCoreApplication::translate("ShareSheetView", "По паролю, без скачивания");
    }
    return {};
}

// Withdraws the publication of target as it was when the button was pressed, then closes the
// sheet, whatever the outcome (the store reports failures itself).
QCoro::Task<void> unpublishAndClose(QPointer<AppStore> store, QPointer<ShareSheetView> sheet, DiskResource target)
{
    // The store is tested at the start and the sheet after the wait, since either may be destroyed
    // while the task is pending. target is the task's own copy and can be moved away.
    if (store)
        co_await store->unpublishShare(std::move(target));
    if (sheet)
        sheet->accept();
}

} // namespace

// Lifetimes in seconds: none, 1 hour, 1 day, 7 days (7 * 86400) and 30 days (30 * 86400). Each
// needs a case in expiryLabel(), or its entry has no text. refreshSettings() also relies on the
// length of this list.
QList<qint64> ShareSheetView::expiryChoices()
{
    return {0, 3600, 86400, 604800, 2592000};
}

// Matches exact values only: 3600 gives "1 час", 3601 an empty string.
QString ShareSheetView::expiryLabel(qint64 seconds)
{
    switch (seconds) {
    case 0:
        return tr("Без ограничений");
    case 3600:
        return tr("1 час");
    case 86400:
        return tr("1 день");
    case 604800:
        return tr("7 дней");
    case 2592000:
        return tr("30 дней");
    default:
        return {};
    }
}

// The picker needs a number for "no limit", the settings hold no value for it: 0 becomes nullopt,
// 3600 stays 3600. refreshSettings() goes the other way with value_or(0).
std::optional<qint64> ShareSheetView::storedExpiry(qint64 seconds)
{
    if (seconds == 0)
        return std::nullopt;
    return seconds;
}

ShareSheetView::ShareSheetView(AppStore *store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setObjectName(u"shareSheet"_s);
    setWindowTitle(tr("Общий доступ"));
    setWindowModality(Qt::WindowModal);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    // Fixed width, the height following the content (the link row comes and goes).
    stack->setSizeConstraint(QLayout::SetFixedSize);
    // An item without height that holds the width: 40 is the left and right margin of 20 each, so
    // the whole sheet comes to sheetWidth.
    stack->addSpacerItem(new QSpacerItem(sheetWidth - 40, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolView(u"person.2.circle.fill"_s, Tone::Brand, 32, this), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ToneLabel(tr("Общий доступ"), Tone::Primary, TextStyle::Title3, this));
    m_targetLabel = new ToneLabel(QString(), Tone::Secondary, TextStyle::Subheadline, this);
    m_targetLabel->setObjectName(u"targetLabel"_s);
    titles->addWidget(m_targetLabel);
    m_rememberedLabel = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, this);
    m_rememberedLabel->setObjectName(u"rememberedLabel"_s);
    m_rememberedLabel->setWordWrap(true);
    titles->addWidget(m_rememberedLabel);
    header->addLayout(titles);
    header->addStretch(1);
    stack->addLayout(header);
    stack->addWidget(PanelStyle::divider(this));

    // Settings.
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    m_rightsPicker = new QComboBox(this);
    m_rightsPicker->setObjectName(u"rightsPicker"_s);
    // The wire text is kept as the entry's data. It is what a choice is turned back from and what
    // refreshSettings() searches for.
    for (ShareRight right : allShareRights())
        m_rightsPicker->addItem(rightLabel(right), wireText(right));
    form->addRow(tr("Права"), m_rightsPicker);

    m_everyoneToggle = new QCheckBox(tr("Доступен всем, у кого есть ссылка"), this);
    m_everyoneToggle->setObjectName(u"everyoneToggle"_s);
    form->addRow(m_everyoneToggle);

    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(u"passwordField"_s);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setPlaceholderText(tr("Пароль (необязательно)"));
    form->addRow(m_passwordField);
    m_dropPasswordToggle = new QCheckBox(tr("Убрать пароль"), this);
    m_dropPasswordToggle->setObjectName(u"dropPasswordToggle"_s);
    form->addRow(m_dropPasswordToggle);

    m_expiryPicker = new QComboBox(this);
    m_expiryPicker->setObjectName(u"expiryPicker"_s);
    for (qint64 seconds : expiryChoices())
        m_expiryPicker->addItem(expiryLabel(seconds), seconds);
    form->addRow(tr("Срок действия"), m_expiryPicker);
    stack->addLayout(form);

    // Link.
    m_linkRow = new QWidget(this);
    m_linkRow->setObjectName(u"linkRow"_s);
    auto *linkLayout = new QHBoxLayout(m_linkRow);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    m_linkField = new QLineEdit(m_linkRow);
    m_linkField->setObjectName(u"linkField"_s);
    m_linkField->setPlaceholderText(tr("Ссылка"));
    // The field only displays the link; the button beside it is the way to take it.
    m_linkField->setEnabled(false);
    m_copyButton = new QPushButton(tr("Копировать"), m_linkRow);
    m_copyButton->setObjectName(u"copyButton"_s);
    // In a dialog a push button becomes the default once it has the focus. Turning that off here
    // and on the other two buttons leaves Enter to "Поделиться".
    m_copyButton->setAutoDefault(false);
    linkLayout->addWidget(m_linkField, 1);
    linkLayout->addWidget(m_copyButton);
    stack->addWidget(m_linkRow);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    m_unpublishButton = new QPushButton(tr("Закрыть доступ"), this);
    m_unpublishButton->setObjectName(u"unpublishButton"_s);
    m_unpublishButton->setAutoDefault(false);
    PanelStyle::makeDestructive(m_unpublishButton);
    m_cancelButton = new QPushButton(tr("Отмена"), this);
    m_cancelButton->setObjectName(u"cancelButton"_s);
    m_cancelButton->setAutoDefault(false);
    m_shareButton = new QPushButton(tr("Поделиться"), this);
    m_shareButton->setObjectName(u"shareButton"_s);
    m_shareButton->setDefault(true);
    PanelStyle::makeProminent(m_shareButton);
    buttons->addWidget(m_unpublishButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_shareButton);
    stack->addLayout(buttons);

    // activated, clicked and textEdited come only from the person, so the values written by the
    // refresh methods do not return to the store as edits.
    connect(m_rightsPicker, &QComboBox::activated, this, [this](int index) {
        if (auto right = shareRightFromWire(m_rightsPicker->itemData(index).toString()))
            editSettings([&](ShareAccessSettings &s) { s.rights = *right; });
    });
    connect(m_everyoneToggle, &QCheckBox::clicked, this,
            [this](bool checked) { editSettings([&](ShareAccessSettings &s) { s.everyone = checked; }); });
    // Stored with each keystroke, so the store has the full password when "Поделиться" is pressed,
    // without reading the field.
    connect(m_passwordField, &QLineEdit::textEdited, this,
            [this](const QString &text) { editSettings([&](ShareAccessSettings &s) { s.password = text; }); });
    // Kept in the store apart from the access settings, which is why this does not go through
    // editSettings().
    connect(m_dropPasswordToggle, &QCheckBox::clicked, this,
            [this](bool checked) { m_store->setShareDropsPassword(checked); });
    connect(m_expiryPicker, &QComboBox::activated, this, [this](int index) {
        const qint64 seconds = m_expiryPicker->itemData(index).toLongLong();
        editSettings([&](ShareAccessSettings &s) { s.availableUntilSeconds = storedExpiry(seconds); });
    });
    connect(m_copyButton, &QPushButton::clicked, this, &ShareSheetView::copyLink);
    connect(m_unpublishButton, &QPushButton::clicked, this, &ShareSheetView::unpublish);
    // Escape rejects the dialog as well.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_shareButton, &QPushButton::clicked, this, &ShareSheetView::publish);

    connect(m_store, &AppStore::shareTargetChanged, this, &ShareSheetView::refreshTarget);
    connect(m_store, &AppStore::shareSettingsChanged, this, &ShareSheetView::refreshSettings);
    connect(m_store, &AppStore::shareURLChanged, this, &ShareSheetView::refreshLink);
    connect(m_store, &AppStore::rememberedShareChanged, this, &ShareSheetView::refreshRemembered);

    // Reads the present state once, since the connections above report later changes only.
    refreshRemembered();
    refreshTarget();
    refreshSettings();
    refreshLink();
}

ShareSheetView::~ShareSheetView() = default;

// accept(), reject() and Escape all end here, so the store learns that the sheet is gone whichever
// way it was closed.
void ShareSheetView::done(int result)
{
    QDialog::done(result);
    m_store->setShowShareSheet(false);
}

void ShareSheetView::refreshTarget()
{
    // Without a target the label and the withdraw button are both hidden.
    const auto &target = m_store->shareTarget();
    m_targetLabel->setVisible(target.has_value());
    m_targetLabel->setText(target ? target->displayName() : QString());
    // Offered only for a resource that was already published when it was chosen.
    m_unpublishButton->setVisible(target && target->publicUrl.has_value());
}

// Copies the store's settings into the controls. It also runs after each edit made in the sheet
// itself, so it must not disturb a control that is in use.
void ShareSheetView::refreshSettings()
{
    const ShareAccessSettings &s = m_store->shareSettings();
    {
        const QSignalBlocker blocker(m_rightsPicker);
        m_rightsPicker->setCurrentIndex(m_rightsPicker->findData(wireText(s.rights)));
    }
    {
        const QSignalBlocker blocker(m_everyoneToggle);
        m_everyoneToggle->setChecked(s.everyone);
    }
    // While the person types, each edit comes back here with the same text. Setting it again would
    // move the cursor to the end, so only a different value is written.
    if (m_passwordField->text() != s.password) {
        const QSignalBlocker blocker(m_passwordField);
        m_passwordField->setText(s.password);
    }
    {
        const QSignalBlocker blocker(m_expiryPicker);
        // The end of a link set up here is none of the choices: it is offered as its own entry
        // ("до 10.01.2027 04:00"), first, while it is the value. Any other value that is none of
        // the choices selects nothing.
        const qint64 value = s.availableUntilSeconds.value_or(0);
        // The list normally has the five fixed choices; a sixth entry means that an end date
        // stands at index 0.
        const bool ownEntry = m_expiryPicker->count() > int(expiryChoices().size());
        // The dated entry goes as soon as the value is another. With 5000 at index 0 and a choice
        // of one day, 86400 differs from 5000, entry 0 is removed and one day is found at index 2.
        if (ownEntry && m_expiryPicker->itemData(0).toLongLong() != value)
            m_expiryPicker->removeItem(0);
        const std::optional<RememberedShare> &remembered = m_store->rememberedShare();
        // Needs a value that is not in the list and a remembered share with a valid end, because
        // the text is made from that date while the data stays the number of seconds.
        if (m_expiryPicker->findData(value) < 0 && remembered && remembered->until.isValid()
            && s.availableUntilSeconds) {
            m_expiryPicker->insertItem(
                0, tr("до %1").arg(remembered->until.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s)), value);
        }
        // Selected again even if the value is unchanged, as removing or inserting entry 0 shifts
        // the others.
        m_expiryPicker->setCurrentIndex(m_expiryPicker->findData(value));
    }
}

void ShareSheetView::refreshRemembered()
{
    const std::optional<RememberedShare> &remembered = m_store->rememberedShare();
    m_rememberedLabel->setVisible(remembered.has_value());
    if (remembered)
        m_rememberedLabel->setText(tr("Как задано на этом компьютере %1")
                                       .arg(remembered->appliedAt.toLocalTime().toString(tr("dd.MM.yyyy в HH:mm"))));
    // Only the fact that a password was set is used here, not the password. It decides whether
    // dropping it is offered and whether the field asks to enter it again.
    const bool passwordSet = remembered && remembered->passwordSet;
    m_dropPasswordToggle->setVisible(passwordSet);
    {
        const QSignalBlocker blocker(m_dropPasswordToggle);
        m_dropPasswordToggle->setChecked(m_store->shareDropsPassword());
    }
    m_passwordField->setPlaceholderText(passwordSet ? tr("Пароль задан — введите его снова")
                                                    : tr("Пароль (необязательно)"));
}

void ShareSheetView::refreshLink()
{
    // No link and an empty link are treated alike: the whole row disappears, and the fixed size
    // constraint lets the sheet shrink.
    const QString link = m_store->shareURL().value_or(QString());
    m_linkRow->setVisible(!link.isEmpty());
    m_linkField->setText(link);
}

// Changes a copy and writes it back whole, so a caller touches one field and the others keep their
// values. edit is called before this returns, which is why callers can capture local variables by
// reference.
void ShareSheetView::editSettings(const std::function<void(ShareAccessSettings &)> &edit)
{
    ShareAccessSettings settings = m_store->shareSettings();
    edit(settings);
    m_store->setShareSettings(settings);
}

void ShareSheetView::publish()
{
    // The sheet stays open meanwhile. A new link appears through shareURLChanged and
    // refreshLink().
    launchDetached(m_store->publishShare(), u"publish from the share sheet"_s);
}

void ShareSheetView::unpublish()
{
    const auto &target = m_store->shareTarget();
    if (!target)
        return;
    // Passes a copy of the target, so a different choice in the store during the task does not
    // change what is withdrawn.
    launchDetached(unpublishAndClose(m_store, this, *target), u"unpublish from the share sheet"_s);
}

void ShareSheetView::copyLink()
{
    // Copies what the field shows, which refreshLink() took from the store. Without desktop
    // services the button does nothing.
    if (DesktopServices *desktop = m_store->desktopServices())
        desktop->setClipboardText(m_linkField->text());
}
