#pragma once

// For each of the vendor's receipt identifiers, in order: when
// "pkgutil --pkgs" lists an identifier that contains it (grep's reading, in
// which "." matches any character), forgets the receipt of that identifier.
void forget_receipts();
