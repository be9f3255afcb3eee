// The studio's compiler module has no program of its own: its callers use
// the C interface (song_compiler.h), kept by the exported names' list.
int main() { return 0; }
