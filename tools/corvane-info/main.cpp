#include <cstdio>

int main(int argc, char**) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvane-info [--json] [--digest] FILE...\n");
        return 2;
    }
    return 0;
}
