#include <cstdio>

int main() {
    std::puts("ridenear: the front end is not built yet.");
    return 0;
}
