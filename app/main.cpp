#include <cstdio>

int main()
{
    std::puts("ClipHarbour: the main window is not built yet.");
    return 0;
}
