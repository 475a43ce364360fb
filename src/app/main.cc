// The program entry; the start-up and command loop arrive with the application
// subsystem.
int main() { return 0; }
