// The few SPIR-V numbers the compiler module reads or writes, from the
// SPIR-V 1.x standard and the SPV_GOOGLE_* extensions.
#pragma once

#include <cstdint>

namespace platform::d3dcompiler::spv {

// The first word of every module; Parse rejects input that does not begin with it.
inline constexpr uint32_t kMagic = 0x07230203;
// Instructions start right after these header words.
inline constexpr uint32_t kHeaderWords = 5;

namespace op {
inline constexpr uint32_t SourceContinued = 2;
inline constexpr uint32_t Source = 3;
inline constexpr uint32_t SourceExtension = 4;
inline constexpr uint32_t Name = 5;
inline constexpr uint32_t MemberName = 6;
inline constexpr uint32_t String = 7;
inline constexpr uint32_t Line = 8;
inline constexpr uint32_t Extension = 10;
inline constexpr uint32_t EntryPoint = 15;
inline constexpr uint32_t TypeVoid = 19;
inline constexpr uint32_t TypeBool = 20;
inline constexpr uint32_t TypeInt = 21;
inline constexpr uint32_t TypeFloat = 22;
inline constexpr uint32_t TypeVector = 23;
inline constexpr uint32_t TypeMatrix = 24;
inline constexpr uint32_t TypeImage = 25;
inline constexpr uint32_t TypeSampler = 26;
inline constexpr uint32_t TypeSampledImage = 27;
inline constexpr uint32_t TypeArray = 28;
inline constexpr uint32_t TypeRuntimeArray = 29;
inline constexpr uint32_t TypeStruct = 30;
inline constexpr uint32_t TypePointer = 32;
inline constexpr uint32_t Constant = 43;
inline constexpr uint32_t Variable = 59;
// The first of the annotation opcodes that IsAnnotation counts from.
inline constexpr uint32_t Decorate = 71;
inline constexpr uint32_t MemberDecorate = 72;
// OpNoLine and OpModuleProcessed are among the debug instructions that StripDebugInfo removes,
// despite their high numbers.
inline constexpr uint32_t NoLine = 317;
inline constexpr uint32_t ModuleProcessed = 330;
inline constexpr uint32_t DecorateId = 332;
// The string forms lie far outside the core annotation range, so IsAnnotation tests them on their
// own.
inline constexpr uint32_t DecorateString = 5632;
inline constexpr uint32_t MemberDecorateString = 5633;
}  // namespace op

namespace decoration {
inline constexpr uint32_t Block = 2;
inline constexpr uint32_t BufferBlock = 3;
inline constexpr uint32_t BuiltIn = 11;
inline constexpr uint32_t NonWritable = 24;
inline constexpr uint32_t Location = 30;
inline constexpr uint32_t Binding = 33;
inline constexpr uint32_t DescriptorSet = 34;
// The three decorations that StripHlslDecorations removes.
inline constexpr uint32_t HlslCounterBufferGOOGLE = 5634;
inline constexpr uint32_t HlslSemanticGOOGLE = 5635;
inline constexpr uint32_t UserTypeGOOGLE = 5636;
}  // namespace decoration

namespace storage {
// Values of OpVariable's storage-class operand, as SpirvTypes::Variable reads it.
inline constexpr uint32_t UniformConstant = 0;
inline constexpr uint32_t Input = 1;
inline constexpr uint32_t Uniform = 2;
inline constexpr uint32_t Output = 3;
inline constexpr uint32_t PushConstant = 9;
inline constexpr uint32_t StorageBuffer = 12;
}  // namespace storage

namespace model {
// Values of operand 0 of OpEntryPoint.
inline constexpr uint32_t Vertex = 0;
inline constexpr uint32_t Fragment = 4;
}  // namespace model

}  // namespace platform::d3dcompiler::spv
