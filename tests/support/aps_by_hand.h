// APS patches (N64 and GBA) applied as the formats' facts say, written here apart from the
// programs' readers, and the GBA blocks' CRC16 bit by bit from its definition.
#pragma once

#include <cstdint>
#include <string>

// The file the patch makes of `old` (for GBA, backwards where asked): true, or false where the
// patch breaks a rule of its format or, for GBA, a block's CRC16 is not the one it gives.
bool ApsN64ByHand(const std::string& patch, const std::string& old, std::string& made);
bool ApsGbaByHand(const std::string& patch, const std::string& old, std::string& made, bool backwards = false);
// Polynomial 1021, start FFFF, most significant bit first, no final XOR.
uint16_t Crc16BitByBit(const std::string& bytes);
