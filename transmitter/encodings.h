#pragma once
// Placeholder: the transmitter's value encodings and payload layouts live here.
namespace transmitter {}
