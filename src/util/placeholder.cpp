// The util module's shared helpers live beside this file.
namespace util { }
