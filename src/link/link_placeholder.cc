// Filled by the link subsystem.
