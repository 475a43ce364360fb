// Filled by the application subsystem.
