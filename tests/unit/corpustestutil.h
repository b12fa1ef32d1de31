// The sample corpus beside the project: its reference table and its files by folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

inline const std::filesystem::path& CorpusDir() {
    static const std::filesystem::path dir = CORVANE_CORPUS_DIR;
    return dir;
}

// ORACLE.tsv as relpath -> column name -> cell ("-" where the reference has no value).
using TOracle = std::map<std::string, std::map<std::string, std::string>>;

inline TOracle ReadOracleTable() {
    TOracle rows;
    std::ifstream in(CorpusDir() / "ORACLE.tsv");
    std::vector<std::string> header;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        auto& row = rows[cells.empty() ? std::string() : cells[0]];
        for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < cells.size() ? cells[i] : "-";
    }
    return rows;
}

// Files below the given corpus folders, as sorted paths relative to the corpus.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> folders) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* dir : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(CorpusDir() / dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), CorpusDir()).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace corvane::test
