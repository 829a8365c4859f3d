# Warnings and floating-point rules shared by every target.
add_compile_options(
  -Wall -Wextra
  # Results must not depend on whether the compiler fuses a multiply and an add.
  -ffp-contract=off
)
