#include "app/AboutText.h"

namespace qv::app {

std::string AboutLabelText(int64_t major, int64_t minor, int64_t bug, int64_t build, std::string_view credit,
                           std::string_view address) {
    std::string text = "Quorvane Version " + std::to_string(major) + "." + std::to_string(minor) + "(" +
                       std::to_string(bug) + ") build " + std::to_string(build);
    text += '\r';
    text += credit;
    text += "\r\r";
    text += address;
    return text;
}

std::string ThirdPartyNotices() {
    return "Quorvane is built with these libraries; each keeps its own licence.\n"
           "\n"
           "Qt 6 (Qt Base: Core, GUI, Widgets)\n"
           "The Qt Company Ltd. and other contributors. GNU Lesser General Public License, version 3.\n"
           "\n"
           "zlib\n"
           "Jean-loup Gailly and Mark Adler. zlib License.\n"
           "\n"
           "libcurl\n"
           "Daniel Stenberg and many contributors. curl License (MIT/X derivative).\n"
           "\n"
           "PCRE2\n"
           "Philip Hazel and the University of Cambridge. BSD License (3-clause) with the PCRE2 exemption.\n"
           "\n"
           "JSON for Modern C++ (nlohmann-json)\n"
           "Niels Lohmann. MIT License.\n"
           "\n"
           "pugixml\n"
           "Arseny Kapoulkine. MIT License.\n"
           "\n"
           "OpenSSL (libcrypto)\n"
           "The OpenSSL Project Authors. Apache License, version 2.0.\n"
           "\n"
           "The tests, not the program, also use:\n"
           "\n"
           "GoogleTest\n"
           "Google LLC. BSD License (3-clause).\n";
}

}  // namespace qv::app
