// SPDX-License-Identifier: MIT
#pragma once

#include "protect/RunRequest.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace app {

class PasswordList;

// File > Protect a Site…: a site folder into a deployable copy (as quillmoor-cli -d), in the modern format
// unless chosen otherwise, with one or more passwords, how readers keep the key, the reader's page, the files
// left public and share links. Protect checks every field and accepts; the run itself is RunDialog's. The
// choices (never a password) are kept for the next time.
class SiteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SiteDialog(QWidget* parent = nullptr, const QString& siteFolder = {});

    // Once accepted: the run and its passwords.
    protect::RunRequest request() const;
    QStringList passwords() const;

    PasswordList* passwordList() const { return m_passwords; }

private:
    void accept() override;
    QString problem() const;
    void browse(QLineEdit* field, const QString& title);
    void formatChanged();
    void load();
    void save() const;

    QLineEdit* m_site = nullptr;
    QLineEdit* m_output = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_formatNote = nullptr;
    PasswordList* m_passwords = nullptr;
    QRadioButton* m_askOnce = nullptr;
    QRadioButton* m_remember = nullptr;
    QSpinBox* m_days = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_instructions = nullptr;
    QLineEdit* m_button = nullptr;
    QLineEdit* m_lang = nullptr;
    QLineEdit* m_accent = nullptr;
    QLineEdit* m_background = nullptr;
    QLineEdit* m_public = nullptr;
    QLineEdit* m_shareUrl = nullptr;
};

// The globs of a public-files field: separated by commas or white space.
QStringList public_globs(const QString& text);

} // namespace app
