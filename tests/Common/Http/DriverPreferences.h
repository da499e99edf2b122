#pragma once

// The storage paths and the preference manager the driver's transport reads its
// local policy from. Kept
// apart from the driver's source: the preference headers and the certificate
// headers cannot meet in one source file.
bool CreateDriverPreferences();
void ReleaseDriverPreferences();
