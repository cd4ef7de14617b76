#pragma once

class QString;

// Follows the theme setting for the whole application: "Light Mode" and
// "Dark Mode" choose the Fusion style with our light or dark palette; any other
// value returns to the style and palette the platform started with.
void applyApplicationTheme(const QString &theme);
