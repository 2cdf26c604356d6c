#include "cipher/Scripts.h"

namespace cipher {
QString encoding_script() { return {}; }
QString decoding_script() { return {}; }
} // namespace cipher
