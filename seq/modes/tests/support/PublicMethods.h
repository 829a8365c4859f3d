#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace modestest {

// The names of the public member functions that a header's exported classes
// declare, read from the header itself: constructors, destructors and
// operators left out. The reader knows only the shape the library's headers
// keep: line comments, one access label per line, bodies in braces.
namespace public_methods {

inline bool isAccessLabel(const std::string& statement) {
    std::istringstream words(statement);
    std::string word;
    std::string more;
    words >> word >> more;
    return more.empty() && (word == "public" || word == "protected" || word == "private");
}

// The identifier that ends just before position `end`.
inline std::string nameBefore(const std::string& statement, size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(statement[end - 1]))) {
        --end;
    }
    size_t begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(statement[begin - 1])) ||
                         statement[begin - 1] == '_' || statement[begin - 1] == '~')) {
        --begin;
    }
    return statement.substr(begin, end - begin);
}

}  // namespace public_methods

inline std::set<std::string> publicMethods(const std::filesystem::path& header) {
    using public_methods::isAccessLabel;
    using public_methods::nameBefore;
    std::ifstream file(header);
    std::string text;
    for (std::string line; std::getline(file, line);) {
        text += line.substr(0, line.find("//")) + "\n";
    }
    std::set<std::string> names;
    const std::string marker = "class VRK_SEQ_EXPORT ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        std::istringstream head(text.substr(at + marker.size()));
        std::string className;
        head >> className;
        size_t i = text.find('{', at);
        if (i == std::string::npos) {
            break;
        }
        bool isPublic = false;
        std::string statement;
        // A declaration ends at its semicolon or its body.
        const auto declared = [&] {
            const size_t paren = statement.find('(');
            if (isPublic && paren != std::string::npos) {
                const std::string name = nameBefore(statement, paren);
                if (!name.empty() && name != className && name[0] != '~' &&
                    statement.find("operator") == std::string::npos) {
                    names.insert(name);
                }
            }
            statement.clear();
        };
        for (++i; i < text.size() && text[i] != '}'; ++i) {
            const char c = text[i];
            if (c == '{') {
                for (int depth = 1; depth > 0 && ++i < text.size();) {
                    depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
                }
                declared();
            } else if (c == ';') {
                declared();
            } else if (c == ':' && text[i + 1] != ':' && text[i - 1] != ':' &&
                       isAccessLabel(statement)) {
                isPublic = statement.find("public") != std::string::npos;
                statement.clear();
            } else {
                statement += c;
            }
        }
    }
    return names;
}

}  // namespace modestest
