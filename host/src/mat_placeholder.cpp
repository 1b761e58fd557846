// libmat: present because plug-ins need it at load time, as on a real host.
// The stand-in offers no MAT-file functions.

extern "C" const char* matStandinName() { return "stand-in MAT library"; }
