#pragma once
// The table of key cases (tests/keys/cases.tsv), for the C++ tests that run
// it: the sim's reference and the host window's mapping.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/cp437.h"

struct KeyEvent {
    std::string code;  // KeyboardEvent.code: a place on the US keyboard
    bool down;
    char32_t character;  // typed on the user's layout with it; 0 for none given
    bool early;          // before the question is asked
};

struct KeyCase {
    std::string name;
    std::vector<KeyEvent> events;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::string answer;  // yes, no or -
};

inline std::vector<KeyCase> keyCases() {
    std::ifstream file(KEY_CASES_FILE);
    std::vector<KeyCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        fields.resize(6);
        KeyCase c{fields[0], {}, {}, {}, fields[4]};
        bool early = fields[1].find('|') != std::string::npos;
        std::stringstream events(fields[1]);
        for (std::string e; events >> e;) {
            if (e == "|") {
                early = false;
                continue;
            }
            size_t colon = e.find(':');
            char32_t character = colon == std::string::npos ? 0 : firstCharacter(e.c_str() + colon + 1);
            c.events.push_back({e.substr(1, colon == std::string::npos ? std::string::npos : colon - 1),
                                e[0] == '+', character, early});
        }
        std::stringstream bytes(fields[2]), words(fields[3]);
        for (std::string b; bytes >> b;) c.bytes.push_back(uint8_t(std::stoul(b, nullptr, 16)));
        for (std::string w; words >> w;)
            if (w != "-") c.words.push_back(uint16_t(std::stoul(w, nullptr, 16)));
        cases.push_back(c);
    }
    return cases;
}
