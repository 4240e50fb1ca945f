/*
 * Edits the proxy, the extra certificate file and the speed limits as form fields and passes them
 * to the store on request. showSettings fills the fields from the store's settings, editedSettings
 * builds a NetworkSettings back from them, and apply hands that to setNetworkSettings. The store's
 * networkSettingsChanged signal leads to showSettings again, so the fields end up showing what the
 * store holds. Rates are bytes a second in the settings and units of 1000 bytes in the boxes, with
 * 0 in the settings standing for no limit.
 */
#include "networkpreferencestab.h"

#include "menubar/tonelabel.h"
#include "store/appstore.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

QSpinBox *rateBox(const QString &name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    // Starts at 1 because 0 means no limit in the settings, and that is the check box's job.
    box->setRange(1, 10'000'000);
    // Offered while no limit is stored, since showSettings then leaves the box alone; 1000 here is
    // 1'000'000 bytes a second.
    box->setValue(1000);
    box->setSuffix(QCoreApplication::translate("NetworkPreferencesTab", " КБ/с"));
    return box;
}

// A rate in bytes a second shown in whole КБ/с, at least 1.
int rateInUnits(qint64 bytesPerSecond)
{
    // Rounds to the nearest unit: 1499 gives 1, 1500 gives 2, and 200 would give 0 but is raised
    // to 1, so a small limit is not shown as none. The upper bound is that of rateBox, and
    // clamping comes before the cast so that a huge rate cannot overflow int. Applying the shown
    // value stores the rounded rate.
    return int(std::clamp<qint64>((bytesPerSecond + NetworkPreferencesTab::RateUnit / 2) / NetworkPreferencesTab::RateUnit,
                                  1, 10'000'000));
}

} // namespace

NetworkPreferencesTab::NetworkPreferencesTab(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_mode(new QComboBox(this))
    , m_type(new QComboBox(this))
    , m_host(new QLineEdit(this))
    , m_port(new QSpinBox(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_caFile(new QLineEdit(this))
    , m_chooseCaFile(new QPushButton(QCoreApplication::translate("NetworkPreferencesTab", "Выбрать…"), this))
    , m_limitUpload(new QCheckBox(QCoreApplication::translate("NetworkPreferencesTab", "Загрузка в облако"), this))
    , m_uploadRate(rateBox(u"uploadRateBox"_s, this))
    , m_limitDownload(new QCheckBox(QCoreApplication::translate("NetworkPreferencesTab", "Скачивание"), this))
    , m_downloadRate(rateBox(u"downloadRateBox"_s, this))
    , m_apply(new QPushButton(QCoreApplication::translate("NetworkPreferencesTab", "Применить"), this))
    , m_problem(new ToneLabel(QString(), Tone::Red, TextStyle::Caption, this))
{
    setObjectName(u"networkPreferencesTab"_s);
    m_mode->setObjectName(u"proxyModePicker"_s);
    // The enum value travels as the item's data and is looked up by it, so rows can be reordered
    // or renamed freely. A new enum value needs a row here, or findData returns -1 and the picker
    // shows no choice.
    m_mode->addItem(QCoreApplication::translate("NetworkPreferencesTab", "Как в системе"), int(NetworkSettings::ProxyMode::system));
    m_mode->addItem(QCoreApplication::translate("NetworkPreferencesTab", "Без прокси"), int(NetworkSettings::ProxyMode::none));
    m_mode->addItem(QCoreApplication::translate("NetworkPreferencesTab", "Вручную"), int(NetworkSettings::ProxyMode::manual));
    m_type->setObjectName(u"proxyTypePicker"_s);
    m_type->addItem(u"HTTP"_s, int(NetworkSettings::ProxyType::http));
    m_type->addItem(u"SOCKS5"_s, int(NetworkSettings::ProxyType::socks5));
    m_host->setObjectName(u"proxyHostField"_s);
    m_host->setPlaceholderText(QCoreApplication::translate("NetworkPreferencesTab", "имя или адрес"));
    m_port->setObjectName(u"proxyPortBox"_s);
    m_port->setRange(0, 65535);
    // Qt shows the special text at the minimum of the range, so the dash stands for port 0 and
    // depends on the range starting there.
    m_port->setSpecialValueText(u"—"_s);
    m_user->setObjectName(u"proxyUserField"_s);
    m_user->setPlaceholderText(QCoreApplication::translate("NetworkPreferencesTab", "необязательно"));
    m_password->setObjectName(u"proxyPasswordField"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QCoreApplication::translate("NetworkPreferencesTab", "хранится в связке ключей"));
    m_caFile->setObjectName(u"caFileField"_s);
    m_caFile->setPlaceholderText(QCoreApplication::translate("NetworkPreferencesTab", "только системные"));
    m_chooseCaFile->setObjectName(u"chooseCaFileButton"_s);
    m_limitUpload->setObjectName(u"limitUploadToggle"_s);
    m_limitDownload->setObjectName(u"limitDownloadToggle"_s);
    m_apply->setObjectName(u"applyNetworkButton"_s);
    m_problem->setObjectName(u"networkProblemLabel"_s);
    m_problem->setWordWrap(true);
    m_problem->setVisible(false);

    auto *proxyRows = new QFormLayout;
    proxyRows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Прокси"), m_mode);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Тип"), m_type);
    auto *address = new QHBoxLayout;
    address->addWidget(m_host, 1);
    address->addWidget(m_port);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Сервер и порт"), address);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Пользователь"), m_user);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Пароль"), m_password);
    auto *ca = new QHBoxLayout;
    ca->addWidget(m_caFile, 1);
    ca->addWidget(m_chooseCaFile);
    proxyRows->addRow(QCoreApplication::translate("NetworkPreferencesTab", "Доп. сертификаты"), ca);

    auto *rateRows = new QFormLayout;
    rateRows->addRow(new ToneLabel(QCoreApplication::translate("NetworkPreferencesTab", "Ограничение скорости"), Tone::Secondary, TextStyle::Headline, this));
    rateRows->addRow(m_limitUpload, m_uploadRate);
    rateRows->addRow(m_limitDownload, m_downloadRate);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->addLayout(proxyRows);
    column->addLayout(rateRows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    column->addWidget(m_problem);
    column->addStretch(1);

    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    connect(m_limitUpload, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(m_limitDownload, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(m_chooseCaFile, &QPushButton::clicked, this, [this] { chooseCaFile(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    // Replaces what is in the fields, including edits not yet applied, whenever the store reports
    // a change.
    connect(m_store, &AppStore::networkSettingsChanged, this, [this] { showSettings(m_store->networkSettings()); });
    showSettings(m_store->networkSettings());
}

NetworkSettings NetworkPreferencesTab::editedSettings() const
{
    NetworkSettings value;
    value.proxyMode = NetworkSettings::ProxyMode(m_mode->currentData().toInt());
    value.proxyType = NetworkSettings::ProxyType(m_type->currentData().toInt());
    // In the other modes the host, port, user and password keep the defaults of NetworkSettings,
    // even if the disabled fields still hold text. The proxy type is taken in every mode.
    if (value.proxyMode == NetworkSettings::ProxyMode::manual) {
        value.proxyHost = m_host->text().trimmed();
        value.proxyPort = m_port->value();
        // Unlike the host, the user name and password are not trimmed, so spaces in them count.
        value.proxyUser = m_user->text();
        // A password without a user name is dropped rather than handed to the store.
        value.proxyPassword = value.proxyUser.isEmpty() ? QString() : m_password->text();
    }
    value.caFile = m_caFile->text().trimmed();
    // The product needs 64 bits: the box's maximum of 10'000'000 becomes 10'000'000'000 bytes a
    // second, more than a 32-bit int holds. A cleared check box gives 0 whatever the box shows.
    value.maxUploadRate = m_limitUpload->isChecked() ? qint64(m_uploadRate->value()) * RateUnit : 0;
    value.maxDownloadRate = m_limitDownload->isChecked() ? qint64(m_downloadRate->value()) * RateUnit : 0;
    return value;
}

void NetworkPreferencesTab::showSettings(const NetworkSettings &settings)
{
    m_mode->setCurrentIndex(m_mode->findData(int(settings.proxyMode)));
    m_type->setCurrentIndex(m_type->findData(int(settings.proxyType)));
    m_host->setText(settings.proxyHost);
    m_port->setValue(settings.proxyPort);
    m_user->setText(settings.proxyUser);
    m_password->setText(settings.proxyPassword);
    m_caFile->setText(settings.caFile);
    m_limitUpload->setChecked(settings.maxUploadRate > 0);
    // Without a limit the box keeps its number, so ticking the check box again offers the previous
    // rate.
    if (settings.maxUploadRate > 0)
        m_uploadRate->setValue(rateInUnits(settings.maxUploadRate));
    m_limitDownload->setChecked(settings.maxDownloadRate > 0);
    if (settings.maxDownloadRate > 0)
        m_downloadRate->setValue(rateInUnits(settings.maxDownloadRate));
    // The setters above signal only real changes. When the tab opens with the system proxy, the
    // picker is already on that row, no signal comes, and the manual fields would stay enabled
    // without this call.
    updateEnabled();
}

void NetworkPreferencesTab::updateEnabled()
{
    const bool manual = m_mode->currentData().toInt() == int(NetworkSettings::ProxyMode::manual);
    // The casts give the list one element type; a range-for cannot deduce it from pointers to
    // different widget classes. The certificate file is left out because it applies with any proxy
    // mode.
    for (QWidget *field : {static_cast<QWidget *>(m_type), static_cast<QWidget *>(m_host),
                           static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_user),
                           static_cast<QWidget *>(m_password)})
        field->setEnabled(manual);
    m_uploadRate->setEnabled(m_limitUpload->isChecked());
    m_downloadRate->setEnabled(m_limitDownload->isChecked());
}

void NetworkPreferencesTab::apply()
{
    // An empty result means the settings were accepted; it also clears and hides the reason left
    // by an earlier refusal. After a refusal the fields keep the user's input for correction.
    const std::optional<QString> problem = m_store->setNetworkSettings(editedSettings());
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
}

void NetworkPreferencesTab::chooseCaFile()
{
    // open() returns at once and the dialog deletes itself on closing, so the choice arrives
    // through fileSelected.
    auto *dialog = new QFileDialog(window(), QCoreApplication::translate("NetworkPreferencesTab", "Файл сертификатов"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QCoreApplication::translate("NetworkPreferencesTab", "Сертификаты (*.pem *.crt *.cer)"), QCoreApplication::translate("NetworkPreferencesTab", "Все файлы (*)")});
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("NetworkPreferencesTab", "Выбрать"));
    // Cancelling sends no fileSelected and leaves the field as it was. The chosen path goes into
    // the field alone and reaches the store with the next apply. With this as the context, the
    // connection ends if the tab is destroyed first.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) { m_caFile->setText(file); });
    dialog->open();
}
