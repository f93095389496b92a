#pragma once

// Interface languages: 0 English, 1 Simplified Chinese, 2 Traditional Chinese, 3 Portuguese.
// Every other value reads as English.
inline int languageColumn(int language)
{
    return (language >= 1 && language <= 3) ? language : 0;
}
