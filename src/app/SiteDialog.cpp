// SPDX-License-Identifier: MIT
#include "app/SiteDialog.h"

#include "app/Dialogs.h"
#include "app/FormParts.h"
#include "app/PasswordList.h"
#include "fileio/Paths.h"
#include "protect/PublicFiles.h"
#include "protect/ShareLinks.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/Formats.h"
#include "protect/formats/ReaderTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace app {

namespace {

// Whether the format of that name takes the command-line option: the dialog offers a field only where the
// chosen format has a use for it, as the command line refuses the option elsewhere.
bool takes(const QString& format, const QString& option)
{
    const protect::FormatInfo* info = protect::find_format(format);
    return info && info->options.contains(option);
}

QLineEdit* field(QWidget* parent, const QString& name, const QString& placeholder = {})
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A field with a Browse… button beside it.
QWidget* withBrowse(QWidget* parent, QLineEdit* edit, QPushButton** button)
{
    *button = new QPushButton(QStringLiteral("Browse…"), parent);
    (*button)->setObjectName(edit->objectName() + QStringLiteral("Browse"));
    (*button)->setAccessibleName(QStringLiteral("Browse for %1").arg(edit->accessibleName()));
    return field_row(parent, edit, {*button});
}

} // namespace

QStringList public_globs(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

SiteDialog::SiteDialog(QWidget* parent, const QString& siteFolder) : QDialog(parent)
{
    setObjectName(QStringLiteral("SiteDialog"));
    setWindowTitle(QStringLiteral("Protect a Site"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // The object name is more than a label: load() and save() use the reader fields' names as
    // their settings keys, and withBrowse names its button after it, so renaming a field loses its
    // kept value.
    m_site = field(this, QStringLiteral("siteFolder"));
    // Set before withBrowse below, which builds the Browse button's accessible name from the
    // edit's accessible name.
    m_site->setAccessibleName(QStringLiteral("Site folder"));
    m_output = field(this, QStringLiteral("outputFolder"), QStringLiteral("a new folder to upload"));
    m_output->setAccessibleName(QStringLiteral("Output folder"));
    // Filled in by withBrowse, which creates each button and hands it back through this pointer.
    QPushButton* siteBrowse = nullptr;
    QPushButton* outputBrowse = nullptr;
    form->addRow(QStringLiteral("&Site folder:"), withBrowse(this, m_site, &siteBrowse));
    form->addRow(QStringLiteral("&Output folder:"), withBrowse(this, m_output, &outputBrowse));
    // Each row's field is the composite widget from withBrowse, so the label's buddy is pointed at
    // the edit inside it; the mnemonic then focuses the edit. Rows 0 and 1 are the two just added,
    // so a row inserted above them would shift these indices.
    qobject_cast<QLabel*>(form->labelForField(form->itemAt(0, QFormLayout::FieldRole)->widget()))
        ->setBuddy(m_site);
    qobject_cast<QLabel*>(form->labelForField(form->itemAt(1, QFormLayout::FieldRole)->widget()))
        ->setBuddy(m_output);
    connect(siteBrowse, &QPushButton::clicked, this,
            [this] { browse(m_site, QStringLiteral("Site folder")); });
    connect(outputBrowse, &QPushButton::clicked, this,
            [this] { browse(m_output, QStringLiteral("Output folder")); });

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("format"));
    m_format->setAccessibleName(QStringLiteral("Format"));
    // Each format that keeps pages whole is inserted at index 0, so all of them come before the
    // classic ones, the last such format seen ending first.
    for (const protect::FormatInfo& info : protect::page_formats()) {
        const QString caption =
            info.keepsPagesWhole
                ? QStringLiteral("Modern (%1): pages kept whole").arg(info.name)
                : QStringLiteral("Classic (%1): links replaced, scripts removed").arg(info.name);
        // A format that keeps pages whole first: a site stays a site only in it.
        if (info.keepsPagesWhole)
            m_format->insertItem(0, caption, info.name);
        else
            m_format->addItem(caption, info.name);
    }
    // Index 0 is a modern format whenever page_formats() offers one.
    m_format->setCurrentIndex(0);
    m_formatNote = new QLabel(this);
    m_formatNote->setObjectName(QStringLiteral("formatNote"));
    m_formatNote->setWordWrap(true);
    form->addRow(QStringLiteral("&Format:"), m_format);
    form->addRow(QString(), m_formatNote);
    qobject_cast<QLabel*>(form->labelForField(m_format))->setBuddy(m_format);
    // Connected after the initial index is set, so that index does not run formatChanged; load()
    // may change the index and run it, and the constructor runs it once more at its end.
    connect(m_format, &QComboBox::currentIndexChanged, this, &SiteDialog::formatChanged);

    m_passwords = new PasswordList(this);
    m_passwords->setObjectName(QStringLiteral("passwords"));
    form->addRow(QStringLiteral("&Passwords:"), m_passwords);
    // The label focuses the first password field of the list.
    qobject_cast<QLabel*>(form->labelForField(m_passwords))->setBuddy(m_passwords->field(0));

    auto* keeping = new QWidget(this);
    auto* keepingLayout = new QHBoxLayout(keeping);
    keepingLayout->setContentsMargins(0, 0, 0, 0);
    m_askOnce = new QRadioButton(QStringLiteral("Ask &once per visit"), keeping);
    m_askOnce->setObjectName(QStringLiteral("askOnce"));
    m_remember = new QRadioButton(QStringLiteral("&Remember for"), keeping);
    m_remember->setObjectName(QStringLiteral("remember"));
    m_days = new QSpinBox(keeping);
    m_days->setObjectName(QStringLiteral("rememberDays"));
    m_days->setAccessibleName(QStringLiteral("Days to remember the key"));
    // The spin box holds only 1 or more; "ask once" is carried as 0 days in request() and in the
    // settings instead.
    m_days->setRange(1, protect::kAesMaxRememberDays);
    m_days->setValue(30);
    m_days->setSuffix(QStringLiteral(" days"));
    m_askOnce->setChecked(true);
    keepingLayout->addWidget(m_askOnce);
    keepingLayout->addWidget(m_remember);
    keepingLayout->addWidget(m_days);
    keepingLayout->addStretch();
    form->addRow(QStringLiteral("Readers:"), keeping);
    // Starts disabled because Ask once is checked; the toggled connection then follows the
    // Remember button, and formatChanged also disables it for formats that keep no key.
    m_days->setEnabled(false);
    connect(m_remember, &QRadioButton::toggled, m_days, &QSpinBox::setEnabled);

    auto* reader = new QGroupBox(QStringLiteral("Reader's page"), this);
    reader->setObjectName(QStringLiteral("readerPage"));
    auto* readerForm = new QFormLayout(reader);
    // The placeholders are only hints: an empty field goes into the request as empty text.
    const auto readerRow = [&](const QString& label, const QString& name, const QString& placeholder) {
        QLineEdit* edit = field(reader, name, placeholder);
        readerForm->addRow(label, edit);
        qobject_cast<QLabel*>(readerForm->labelForField(edit))->setBuddy(edit);
        return edit;
    };
    m_title =
        readerRow(QStringLiteral("&Title:"), QStringLiteral("readerTitle"), QStringLiteral("Protected page"));
    m_instructions = readerRow(QStringLiteral("&Label:"), QStringLiteral("readerInstructions"),
                               QStringLiteral("Enter password"));
    m_button =
        readerRow(QStringLiteral("&Button:"), QStringLiteral("readerButton"), QStringLiteral("Open page"));
    m_lang = readerRow(QStringLiteral("La&nguage:"), QStringLiteral("readerLang"), QStringLiteral("en"));
    m_accent = readerRow(QStringLiteral("&Accent colour:"), QStringLiteral("readerAccent"),
                         QStringLiteral("#2f6f9f"));
    m_background = readerRow(QStringLiteral("Bac&kground colour:"), QStringLiteral("readerBackground"),
                             QStringLiteral("#f4f4f4"));
    layout->addWidget(reader);

    auto* more = new QFormLayout;
    layout->addLayout(more);
    m_public =
        field(this, QStringLiteral("publicFiles"), QStringLiteral("robots.txt, favicon.ico, images/**"));
    more->addRow(QStringLiteral("P&ublic files:"), m_public);
    qobject_cast<QLabel*>(more->labelForField(m_public))->setBuddy(m_public);
    m_shareUrl = field(this, QStringLiteral("shareUrl"), QStringLiteral("https://example.org/docs/"));
    more->addRow(QStringLiteral("Share &links under:"), m_shareUrl);
    qobject_cast<QLabel*>(more->labelForField(m_shareUrl))->setBuddy(m_shareUrl);

    // Protect takes the accept role, so it reaches the overridden accept(), which checks the
    // fields before closing.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* protectButton = buttons->addButton(QStringLiteral("&Protect"), QDialogButtonBox::AcceptRole);
    protectButton->setObjectName(QStringLiteral("protect"));
    protectButton->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteDialog::reject);

    // Saved choices first, then the caller's folder over the saved one, then formatChanged so the
    // enabled fields match the format load() chose.
    load();
    if (!siteFolder.isEmpty())
        m_site->setText(siteFolder);
    formatChanged();
}

void SiteDialog::browse(QLineEdit* edit, const QString& title)
{
    const QString chosen = FileDialog::getExistingDirectory(this, title, edit->text());
    // An empty answer leaves the field's text as it was.
    if (!chosen.isEmpty())
        edit->setText(QDir::toNativeSeparators(chosen));
}

void SiteDialog::formatChanged()
{
    // The item data is the format's name; an unknown name counts as classic.
    const protect::FormatInfo* info = protect::find_format(m_format->currentData().toString());
    const bool modern = info && info->keepsPagesWhole;
    m_formatNote->setText(modern ? QStringLiteral("Links and scripts stay as they are, so readers walk the "
                                                  "protected site from page to page; its other files are "
                                                  "sealed too.")
                                 : QStringLiteral("Every link of a page is replaced and its scripts removed: "
                                                  "the protected pages cannot be walked as a site."));
    // Only a format that keeps keys, has a reader's page or seals files takes these.
    const QString name = m_format->currentData().toString();
    // Disabling a field keeps its text; request() asks takes() again, so text in a disabled field
    // never reaches the run.
    const bool keeps = takes(name, QStringLiteral("remember"));
    m_askOnce->setEnabled(keeps);
    m_remember->setEnabled(keeps);
    m_days->setEnabled(keeps && m_remember->isChecked());
    m_public->setEnabled(takes(name, QStringLiteral("public")));
    m_shareUrl->setEnabled(takes(name, QStringLiteral("share-url")));
    // Found by the object name given in the constructor; renaming the group box makes this lookup
    // return null.
    findChild<QGroupBox*>(QStringLiteral("readerPage"))->setEnabled(takes(name, QStringLiteral("title")));
}

protect::RunRequest SiteDialog::request() const
{
    protect::RunRequest request = site_copy_request(m_site->text(), m_output->text());
    request.format.name = m_format->currentData().toString();
    const QString& name = request.format.name;
    const protect::FormatInfo* info = protect::find_format(name);
    // An unknown format gets the prompt, as does any whose info has takesPrompt set.
    request.options.use_js_prompt = !info || info->takesPrompt;
    if (takes(name, QStringLiteral("remember"))) {
        // Remember for 30 days gives rememberDays 30 and lockButton true; Ask once gives 0 and
        // false. For a format without the option both keep what site_copy_request set.
        request.format.rememberDays = m_remember->isChecked() ? m_days->value() : 0;
        request.format.lockButton = m_remember->isChecked();
    }
    if (takes(name, QStringLiteral("title"))) {
        protect::ReaderTexts& texts = request.format.texts;
        texts.title = m_title->text();
        texts.instructions = m_instructions->text();
        texts.button = m_button->text();
        texts.lang = m_lang->text();
        texts.accent = m_accent->text();
        texts.background = m_background->text();
    }
    if (takes(name, QStringLiteral("public")))
        request.publicGlobs = public_globs(m_public->text());
    if (takes(name, QStringLiteral("share-url")))
        request.shareUrl = m_shareUrl->text().trimmed();
    return request;
}

QStringList SiteDialog::passwords() const
{
    return m_passwords->passwords();
}

// Checks run in order and the first problem found is the one shown; an empty string means every
// field passed.
QString SiteDialog::problem() const
{
    const QString site = m_site->text();
    // isDir() is false for a path that does not exist, so a mistyped folder is reported here.
    if (site.isEmpty() || !QFileInfo(site).isDir())
        return QStringLiteral("Choose the folder of the site to protect.");
    // Only emptiness is checked: the output folder may be one that does not exist yet.
    if (m_output->text().isEmpty())
        return QStringLiteral("Choose the output folder: the protected copy of the site goes there.");
    // Both paths are made absolute and cleaned first, so "site/" and "site/./" match "site".
    if (QDir::cleanPath(QFileInfo(m_output->text()).absoluteFilePath()) ==
        QDir::cleanPath(QFileInfo(site).absoluteFilePath()))
        return QStringLiteral(
            "The output folder must not be the site folder: the copy goes beside the site.");
    if (const QString wrong = m_passwords->problem(); !wrong.isEmpty())
        return wrong;
    // Built once so the three checks below see exactly what the run would get.
    const protect::RunRequest asked = request();
    // What request() left out for this format is empty, and passes.
    if (const QString wrong = protect::check_reader_texts(asked.format.texts); !wrong.isEmpty())
        return wrong;
    if (const QString wrong = protect::PublicFiles::check(asked.publicGlobs); !wrong.isEmpty())
        return wrong;
    // An empty base means no share links, so only a given base is checked.
    if (!asked.shareUrl.isEmpty()) {
        if (const QString wrong = protect::check_share_base(asked.shareUrl); !wrong.isEmpty())
            return wrong;
    }
    return {};
}

void SiteDialog::accept()
{
    // On a problem the warning is shown and the dialog stays open with every field as typed.
    if (const QString wrong = problem(); !wrong.isEmpty()) {
        MessageBox::warning(this, windowTitle(), wrong);
        return;
    }
    // Saved only after every check has passed, so a refused set of choices is never kept.
    save();
    QDialog::accept();
}

// Choices kept between runs; passwords never are.
void SiteDialog::load()
{
    // Everything lives under the "site" group, the reader fields under their object names, e.g.
    // "site/readerTitle".
    QSettings settings;
    settings.beginGroup(QStringLiteral("site"));
    m_site->setText(settings.value(QStringLiteral("folder")).toString());
    m_output->setText(settings.value(QStringLiteral("output")).toString());
    // With no saved format the first item's name is looked up; a saved name no longer offered
    // gives -1 and falls back to index 0.
    const int format =
        m_format->findData(settings.value(QStringLiteral("format"), m_format->itemData(0)).toString());
    m_format->setCurrentIndex(format >= 0 ? format : 0);
    // A missing value reads as 0, which selects Ask once; a saved count above the spin box's
    // maximum is clamped by the spin box.
    const int days = settings.value(QStringLiteral("rememberDays"), 0).toInt();
    m_remember->setChecked(days > 0);
    m_askOnce->setChecked(days <= 0);
    if (days > 0)
        m_days->setValue(days);
    m_public->setText(settings.value(QStringLiteral("public")).toString());
    m_shareUrl->setText(settings.value(QStringLiteral("shareUrl")).toString());
    for (QLineEdit* edit : {m_title, m_instructions, m_button, m_lang, m_accent, m_background})
        edit->setText(settings.value(edit->objectName()).toString());
}

void SiteDialog::save() const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("site"));
    settings.setValue(QStringLiteral("folder"), m_site->text());
    settings.setValue(QStringLiteral("output"), m_output->text());
    // The format's name from the item data, which load() looks up again with findData.
    settings.setValue(QStringLiteral("format"), m_format->currentData());
    // Ask once is stored as 0, matching load()'s test of days > 0.
    settings.setValue(QStringLiteral("rememberDays"), m_remember->isChecked() ? m_days->value() : 0);
    settings.setValue(QStringLiteral("public"), m_public->text());
    settings.setValue(QStringLiteral("shareUrl"), m_shareUrl->text());
    for (const QLineEdit* edit : {m_title, m_instructions, m_button, m_lang, m_accent, m_background})
        settings.setValue(edit->objectName(), edit->text());
}

} // namespace app
