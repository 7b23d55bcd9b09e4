// One complete frame: the face, then the logo, the hovered control's label or glyph and the
// current title, each shivered, composed off-screen and presented in a single copy.
#pragma once

// Takes 4 draws from the shiver generator, 6 while a hover flag is set.
void ComposeFrame();
