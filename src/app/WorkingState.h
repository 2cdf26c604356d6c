// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QString>

#include <memory>

namespace app {

// What the main window keeps while it is loaded; the commands share it.
struct WorkingState
{
    QString enc_script;         // the encoding script, loaded into the script host for every page
    bool use_js_prompt = false; // latched by Encrypt: the page asks with a script prompt
    bool decode_inline = false; // latched by Encrypt: the decoding script goes into the page
    QString protected_page;     // the last protected page, which Test and Save write
    QString help_text;          // what txtIn shows when nothing is selected
    QString in_file_path;       // the path chosen in the open dialog
    QString source_html;        // the text of the current source page
    QString in_folder;          // the current page's folder, ending in its separator
    QString in_file_name;       // the current page's file name
    QString decode_script;      // the page decoding script, refreshed whenever a page is built
    QString test_file_path;     // the last temporary test page
    QString template_body;      // the template's body part, for password-box pages
    QString drop_list;          // every page dropped since the start or the last Reset, one a line
    bool multi_mode = false;    // pages were dropped: Encrypt runs over the list in txtIn
    QString out_path;           // where a batch wrote its last page
    // The last Encrypt's format: Test and Save write its decoder file beside the page.
    std::shared_ptr<const protect::PageFormat> format;

    // The fields Reset clears; the others, the options and the check box stay.
    void reset()
    {
        protected_page.clear();
        in_file_path.clear();
        source_html.clear();
        in_folder.clear();
        in_file_name.clear();
        multi_mode = false;
        drop_list.clear();
    }
};

} // namespace app
