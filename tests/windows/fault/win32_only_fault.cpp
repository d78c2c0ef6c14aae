// Compiles everywhere except for a Windows target: the Windows check must reject it.
#include <QString>

#ifdef _WIN32
int BrokenOnlyOnWindows() {
    return kNotDeclaredAnywhere;
}
#endif
