// The reference results of the sample corpus (ORACLE.tsv beside the sample files).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

inline const std::filesystem::path kCorpusDir = CORVANE_CORPUS_DIR;
// A cell the reference has no value for.
inline constexpr const char* kOracleNoValue = "-";

// One row of ORACLE.tsv by column name.
struct TOracleRow {
    std::map<std::string, std::string> Cells;
    const std::string& operator[](const std::string& column) const {
        static const std::string none = kOracleNoValue;
        auto it = Cells.find(column);
        return it == Cells.end() ? none : it->second;
    }
};

// relpath -> row, for the rows whose relpath starts with prefix.
inline std::map<std::string, TOracleRow> ReadOracle(const std::string& prefix = "") {
    std::map<std::string, TOracleRow> rows;
    std::ifstream in(kCorpusDir / "ORACLE.tsv");
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        TOracleRow row;
        for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row.Cells[header[i]] = cells[i];
        const std::string rel = row["relpath"];
        if (rel.rfind(prefix, 0) == 0) rows[rel] = std::move(row);
    }
    return rows;
}

// Files below the given corpus folders, as sorted paths relative to the corpus.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> folders) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* dir : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(kCorpusDir / dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), kCorpusDir).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace corvane::test
