# Files at the module's root (the main window arrives with its own issue).
