// SPDX-License-Identifier: MIT
#include "app/DecryptDialog.h"

#include "app/Dialogs.h"
#include "app/FormParts.h"
#include "app/PasswordList.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace app {

// Builds the form, points each label's shortcut at its field, and restores the last input and
// output folders. Those are saved again only when the dialog is accepted.
DecryptDialog::DecryptDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DecryptDialog"));
    setWindowTitle(QStringLiteral("Decrypt"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("decryptInput"));
    m_input->setAccessibleName(QStringLiteral("Protected page or site folder"));
    auto* page = new QPushButton(QStringLiteral("P&age…"), this);
    page->setObjectName(QStringLiteral("decryptInputPage"));
    auto* folder = new QPushButton(QStringLiteral("&Folder…"), this);
    folder->setObjectName(QStringLiteral("decryptInputFolder"));
    // The form holds the returned row widget, so the label found for the row is re-pointed at the
    // line edit, and its shortcut focuses the edit rather than the row.
    QWidget* inputRow = field_row(this, m_input, {page, folder});
    form->addRow(QStringLiteral("&Protected page or site:"), inputRow);
    qobject_cast<QLabel*>(form->labelForField(inputRow))->setBuddy(m_input);
    connect(page, &QPushButton::clicked, this, [this] {
        // Chosen paths are shown with native separators; an empty result, a cancelled dialog,
        // leaves the field as it was.
        const QString chosen = FileDialog::getOpenFileName(this, QStringLiteral("Protected page"),
                                                           QStringLiteral("Pages (*.htm *.html)"));
        if (!chosen.isEmpty())
            m_input->setText(QDir::toNativeSeparators(chosen));
    });
    connect(folder, &QPushButton::clicked, this, [this] {
        // The folder picker starts from whatever the field holds now.
        const QString chosen =
            FileDialog::getExistingDirectory(this, QStringLiteral("Protected site folder"), m_input->text());
        if (!chosen.isEmpty())
            m_input->setText(QDir::toNativeSeparators(chosen));
    });

    m_output = new QLineEdit(this);
    m_output->setObjectName(QStringLiteral("decryptOutput"));
    m_output->setAccessibleName(QStringLiteral("Output folder"));
    auto* browse = new QPushButton(QStringLiteral("&Browse…"), this);
    browse->setObjectName(QStringLiteral("decryptOutputBrowse"));
    QWidget* outputRow = field_row(this, m_output, {browse});
    form->addRow(QStringLiteral("&Output folder:"), outputRow);
    qobject_cast<QLabel*>(form->labelForField(outputRow))->setBuddy(m_output);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            FileDialog::getExistingDirectory(this, QStringLiteral("Output folder"), m_output->text());
        if (!chosen.isEmpty())
            m_output->setText(QDir::toNativeSeparators(chosen));
    });

    m_passwords = new PasswordList(this);
    m_passwords->setObjectName(QStringLiteral("passwords"));
    form->addRow(QStringLiteral("Pass&words:"), m_passwords);
    // The passwords label's shortcut focuses the list's field(0).
    qobject_cast<QLabel*>(form->labelForField(m_passwords))->setBuddy(m_passwords->field(0));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // As the default AcceptRole button, Decrypt is pressed by Enter. The accepted signal goes
    // through the overridden accept(), so its checks run first.
    QPushButton* decrypt = buttons->addButton(QStringLiteral("&Decrypt"), QDialogButtonBox::AcceptRole);
    decrypt->setObjectName(QStringLiteral("decrypt"));
    decrypt->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DecryptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DecryptDialog::reject);

    QSettings settings;
    // Missing settings give empty fields.
    m_input->setText(settings.value(QStringLiteral("decrypt/input")).toString());
    m_output->setText(settings.value(QStringLiteral("decrypt/output")).toString());
}

protect::RunRequest DecryptDialog::request() const
{
    // The request is built from the two fields as typed, then marked for decrypting.
    protect::RunRequest request = site_copy_request(m_input->text(), m_output->text());
    request.decrypt = true;
    return request;
}

QStringList DecryptDialog::passwords() const
{
    return m_passwords->passwords();
}

// Checks run in order and only the first problem is shown; the dialog then stays open. The input
// must exist on disk, while the output only needs to be named. The fields are saved only once
// every check passes.
void DecryptDialog::accept()
{
    QString wrong;
    if (m_input->text().isEmpty() || !QFileInfo::exists(m_input->text()))
        wrong = QStringLiteral("Choose a protected page or the folder of a protected site.");
    else if (m_output->text().isEmpty())
        wrong = QStringLiteral("Choose the output folder: the decrypted pages go there.");
    else if (passwords().isEmpty())
        wrong = QStringLiteral("Type the password the pages were protected with.");
    if (!wrong.isEmpty()) {
        // Through MessageBox, so an answer queued with setNextAnswer replaces the real box.
        MessageBox::warning(this, windowTitle(), wrong);
        return;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("decrypt/input"), m_input->text());
    settings.setValue(QStringLiteral("decrypt/output"), m_output->text());
    QDialog::accept();
}

} // namespace app
