// Placeholder entry point of the repair tool.
int main() { return 0; }
