#pragma once
// Resource identifiers of the program (100-199; other subsystems use their own ranges).
#define IDI_KORVANE 100
#define IDC_VT_MOVEALL_NAME L"VT_MOVEALL"
