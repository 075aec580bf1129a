// Designations of minor planets and comets in the Minor Planet Center's packed and readable
// forms: numbers (five characters, a letter for 100,000 .. 619,999, "~" and four base-62
// digits beyond), provisional designations ("2007 TA418" <-> "K07Tf8A"), survey designations
// ("2040 P-L" <-> "PLS2040"), comets ("C/2020 F3" <-> "CK20F030", fragments "P/1993 F2-B"
// <-> "PJ93F02b", numbered periodic comets "73P-B" <-> "0073P" with fragment "b").
#pragma once

#include <string>

// Packed five-character number, empty when n is outside 1 .. 15,396,335.
std::string PackNumber(long long n);
// The number of a packed number, -1 when the text is not one.
long long UnpackNumber(const std::string& packed);

// Minor-planet provisional or survey designation, readable -> packed (seven characters);
// empty when the text is not one. Years 1800 .. 2099.
std::string PackProvisional(const std::string& readable);
std::string UnpackProvisional(const std::string& packed);

// Comet provisional designation without its type letter ("2020 F3", "1993 F2-B") -> seven
// packed characters; empty when the text is not one.
std::string PackCometProvisional(const std::string& readable);
std::string UnpackCometProvisional(const std::string& packed);

// The eight-character catalogue keys. Minor planets: the packed number or provisional
// designation padded with blanks. Comets: the type letter and the packed provisional
// designation ("CK20F030"), or for numbered periodic comets the packed number with type
// letter and an optional lowercase fragment letter ("0073P   ", "0073Pb  ").
std::string UnpackMinorKey(const std::string& key);  // "(4)", "2007 TA418"
std::string UnpackCometKey(const std::string& key);  // "73P-B", "C/2020 F3"

// The key a typed text may stand for (FindEntry's conversion): a comet designation with its
// type letter and a slash, a numbered periodic comet ("73P", "73P-B"), a provisional
// designation, or a number; anything else padded to eight characters. provisional is set
// when the text was a converted provisional designation.
std::string QueryKey(const std::string& text, bool& provisional);
