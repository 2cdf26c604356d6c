// SPDX-License-Identifier: MIT
#include "app/FormParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

namespace app {

// The field and buttons are moved into a new row widget owned by parent. Margins are zero so the
// row lines up with the form's other fields.
QWidget* field_row(QWidget* parent, QWidget* field, std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    field->setParent(row);
    layout->addWidget(field);
    for (QPushButton* button : buttons) {
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

// One input walked recursively and mirrored into output; every other request field keeps its
// default.
protect::RunRequest site_copy_request(const QString& input, const QString& output)
{
    protect::RunRequest request;
    request.inputs = {input};
    request.recursive = true;
    request.mode = protect::SaveMode::Mirror;
    request.directory = output;
    return request;
}

} // namespace app
