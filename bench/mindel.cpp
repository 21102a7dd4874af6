// The floor for deleting a tree from a Win32 program: one recursive pass with
// the four calls any such program needs and nothing else (FindClose ends each
// search). No attribute changes, no progress, no current-directory moves.
//   mindel DIR      exit 0 when the tree is gone
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

bool RemoveTree(char* path, size_t length)
{
    lstrcpyA(path + length, "\\*.*");
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path, &entry);
    bool ok = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const char* name = entry.cFileName;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            size_t nameLength = strlen(name);
            if (length + 1 + nameLength >= MAX_PATH) {
                ok = false;
                break;
            }
            path[length] = '\\';
            memcpy(path + length + 1, name, nameLength + 1);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveTree(path, length + 1 + nameLength);
            else
                ok = DeleteFileA(path) != 0;
            if (!ok)
                fprintf(stderr, "mindel: cannot remove %s (error %lu)\n", path, GetLastError());
        } while (ok && FindNextFileA(find, &entry));
        FindClose(find);
    }
    path[length] = '\0';
    return ok && RemoveDirectoryA(path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || strlen(argv[1]) >= MAX_PATH) {
        fprintf(stderr, "usage: mindel DIR\n");
        return 2;
    }
    char path[MAX_PATH + 8];
    lstrcpyA(path, argv[1]);
    return RemoveTree(path, strlen(path)) ? 0 : 1;
}
