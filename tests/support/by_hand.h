// IPS, UPS and BPS patches applied as the formats' facts say, written here apart from the
// programs' readers, so that a writer and a reader that agree on a wrong reading of a format do
// not pass for right.
#pragma once

#include <string>

// The file the patch makes of `old`: true, or false where the patch breaks a rule of its format
// (its magic, a record or action that runs past the patch, reads outside the source or the
// target written so far, a size that is not the one it names). The checksums are the caller's to
// check.
bool IpsByHand(const std::string& patch, const std::string& old, std::string& made);
bool UpsByHand(const std::string& patch, const std::string& old, std::string& made);
bool BpsByHand(const std::string& patch, const std::string& old, std::string& made);
