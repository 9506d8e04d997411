// Placeholder for the record walk of the repair tool.
namespace k01repair { void placeholder() {} }
