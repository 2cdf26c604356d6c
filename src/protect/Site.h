// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace protect {

QString core_version();         // "4.2"
QString site_address();         // the maker's web site, absolute, from the build setting
QString site_host();            // the same without its scheme and trailing slash, as readers see it
QString replacement_link();     // what every link of a protected page becomes
QString update_check_address(); // site_address() + "update/up_check.php?cver=420"

} // namespace protect
