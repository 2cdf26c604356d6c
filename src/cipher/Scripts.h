#pragma once

#include <QString>

namespace cipher {

// The two scripts the program carries as resources.
QString encoding_script(); // run in the script host to encrypt a page
QString decoding_script(); // written into protected pages or as se.js

} // namespace cipher
