/* The shading language's grammar. Rules appear in their fixed order: later actions and
   the rest of the compiler refer to them by bison's own rule numbers. */

%code requires {
#include "base/shader/frontend/ParserValue.h"
class ParseContext;
}

%code {
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderSyntax.h"

static void bxParsererror(void* scanner, ParseContext* context, const char* message);
}

%define api.prefix {bxParser}
%define api.pure full
%define api.value.type {ParserValue}
%parse-param {void* scanner} {ParseContext* context}
%lex-param {void* scanner}

/* The one conflict is the dangling else, which binds to the nearest if. */
%expect 1
%expect-rr 0

%token CONST_QUAL STATIC_QUAL AUTOCLEAR_QUAL BOOL_TYPE FLOAT_TYPE INT_TYPE STRING_TYPE
%token FIXED_TYPE HALF_TYPE BREAK CONTINUE DO ELSE FOR IF DISCARD RETURN
%token BVEC2 BVEC3 BVEC4 IVEC2 IVEC3 IVEC4 VEC2 VEC3 VEC4 HVEC2 HVEC3 HVEC4 FVEC2 FVEC3 FVEC4
%token MATRIX2x2 MATRIX2x3 MATRIX2x4 MATRIX3x2 MATRIX3x3 MATRIX3x4 MATRIX4x2 MATRIX4x3 MATRIX4x4
%token HMATRIX2x2 HMATRIX2x3 HMATRIX2x4 HMATRIX3x2 HMATRIX3x3 HMATRIX3x4 HMATRIX4x2 HMATRIX4x3 HMATRIX4x4
%token FMATRIX2x2 FMATRIX2x3 FMATRIX2x4 FMATRIX3x2 FMATRIX3x3 FMATRIX3x4 FMATRIX4x2 FMATRIX4x3 FMATRIX4x4
%token IN_QUAL OUT_QUAL INOUT_QUAL UNIFORM STRUCT VOID_TYPE WHILE
%token SAMPLER1D SAMPLER2D SAMPLER2DHIGHP SAMPLER2DDEPTH SAMPLER3D SAMPLERCUBE SAMPLER2DSHADOW
%token SAMPLER2DMS SAMPLER2DARRAY SAMPLER2DMSHIGHP SAMPLER2DMSDEPTH
%token ISAMPLER1D ISAMPLER2D ISAMPLER3D ISAMPLERCUBE USAMPLER2D SAMPLERBUFFER ISAMPLERBUFFER REGISTER
%token IDENTIFIER TYPE_NAME FLOATCONSTANT INTCONSTANT BOOLCONSTANT STRINGCONSTANT FIELD_SELECTION
%token LEFT_OP RIGHT_OP INC_OP DEC_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP
%token MUL_ASSIGN DIV_ASSIGN ADD_ASSIGN MOD_ASSIGN LEFT_ASSIGN RIGHT_ASSIGN AND_ASSIGN XOR_ASSIGN
%token OR_ASSIGN SUB_ASSIGN
%token LEFT_PAREN RIGHT_PAREN LEFT_BRACKET RIGHT_BRACKET LEFT_BRACE RIGHT_BRACE DOT
%token COMMA COLON EQUAL SEMICOLON BANG DASH TILDE PLUS STAR SLASH PERCENT
%token LEFT_ANGLE RIGHT_ANGLE VERTICAL_BAR CARET AMPERSAND QUESTION

%start translation_unit

%%

variable_identifier
    : IDENTIFIER
    ;

primary_expression
    : variable_identifier
    | INTCONSTANT
    | FLOATCONSTANT
    | BOOLCONSTANT
    | LEFT_PAREN expression RIGHT_PAREN
    ;

postfix_expression
    : primary_expression
    | postfix_expression LEFT_BRACKET int_expression RIGHT_BRACKET
    | function_call
    | postfix_expression DOT FIELD_SELECTION
    | postfix_expression INC_OP
    | postfix_expression DEC_OP
    ;

int_expression
    : expression
    ;

function_call
    : function_call_or_method
    ;

function_call_or_method
    : function_call_generic
    | postfix_expression DOT function_call_generic
    ;

function_call_generic
    : function_call_header_with_parameters RIGHT_PAREN
    | function_call_header_no_parameters RIGHT_PAREN
    ;

function_call_header_no_parameters
    : function_call_header VOID_TYPE
    | function_call_header
    ;

function_call_header_with_parameters
    : function_call_header assign_expression
    | function_call_header_with_parameters COMMA assign_expression
    ;

function_call_header
    : function_identifier LEFT_PAREN
    ;

function_identifier
    : type_specifier
    | IDENTIFIER
    | FIELD_SELECTION
    ;

unary_expression
    : postfix_expression
    | INC_OP unary_expression
    | DEC_OP unary_expression
    | unary_operator unary_expression
    | LEFT_PAREN type_specifier_nonarray RIGHT_PAREN unary_expression
    ;

unary_operator
    : PLUS
    | DASH
    | BANG
    | TILDE
    ;

mul_expression
    : unary_expression
    | mul_expression STAR unary_expression
    | mul_expression SLASH unary_expression
    | mul_expression PERCENT unary_expression
    ;

add_expression
    : mul_expression
    | add_expression PLUS mul_expression
    | add_expression DASH mul_expression
    ;

shift_expression
    : add_expression
    | shift_expression LEFT_OP add_expression
    | shift_expression RIGHT_OP add_expression
    ;

rel_expression
    : shift_expression
    | rel_expression LEFT_ANGLE shift_expression
    | rel_expression RIGHT_ANGLE shift_expression
    | rel_expression LE_OP shift_expression
    | rel_expression GE_OP shift_expression
    ;

eq_expression
    : rel_expression
    | eq_expression EQ_OP rel_expression
    | eq_expression NE_OP rel_expression
    ;

and_expression
    : eq_expression
    | and_expression AMPERSAND eq_expression
    ;

xor_expression
    : and_expression
    | xor_expression CARET and_expression
    ;

or_expression
    : xor_expression
    | or_expression VERTICAL_BAR xor_expression
    ;

log_and_expression
    : or_expression
    | log_and_expression AND_OP or_expression
    ;

log_xor_expression
    : log_and_expression
    | log_xor_expression XOR_OP log_and_expression
    ;

log_or_expression
    : log_xor_expression
    | log_or_expression OR_OP log_xor_expression
    ;

cond_expression
    : log_or_expression
    | log_or_expression QUESTION expression COLON assign_expression
    ;

assign_expression
    : cond_expression
    | unary_expression assignment_operator assign_expression
    ;

assignment_operator
    : EQUAL
    | MUL_ASSIGN
    | DIV_ASSIGN
    | MOD_ASSIGN
    | ADD_ASSIGN
    | SUB_ASSIGN
    | LEFT_ASSIGN
    | RIGHT_ASSIGN
    | AND_ASSIGN
    | XOR_ASSIGN
    | OR_ASSIGN
    ;

expression
    : assign_expression
    | expression COMMA assign_expression
    ;

const_expression
    : cond_expression
    ;

declaration
    : function_prototype SEMICOLON
    | init_declarator_list SEMICOLON
    ;

function_prototype
    : function_declarator RIGHT_PAREN
    | function_declarator RIGHT_PAREN COLON IDENTIFIER
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration
    | function_header_with_parameters COMMA parameter_declaration
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN
    ;

parameter_declarator
    : type_specifier IDENTIFIER
    | type_specifier IDENTIFIER EQUAL initializer
    | type_specifier IDENTIFIER register_specifier
    | type_specifier IDENTIFIER COLON IDENTIFIER
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER
    ;

parameter_declaration
    : type_qualifier parameter_qualifier parameter_declarator
    | parameter_qualifier parameter_declarator
    | type_qualifier parameter_qualifier parameter_type_specifier
    | parameter_qualifier parameter_type_specifier
    ;

parameter_qualifier
    : %empty
    | IN_QUAL
    | OUT_QUAL
    | INOUT_QUAL
    ;

parameter_type_specifier
    : type_specifier
    ;

init_declarator_list
    : single_declaration
    | init_declarator_list COMMA IDENTIFIER type_info
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer
    | init_declarator_list COMMA IDENTIFIER type_info EQUAL initializer
    ;

single_declaration
    : fully_specified_type
    | fully_specified_type IDENTIFIER type_info
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer
    | fully_specified_type IDENTIFIER type_info EQUAL initializer
    ;

fully_specified_type
    : type_specifier
    | type_qualifier type_specifier
    ;

type_qualifier
    : CONST_QUAL
    | STATIC_QUAL
    | STATIC_QUAL CONST_QUAL
    | CONST_QUAL STATIC_QUAL
    | AUTOCLEAR_QUAL
    | UNIFORM
    ;

type_specifier
    : type_specifier_nonarray
    | type_specifier_nonarray LEFT_BRACKET const_expression RIGHT_BRACKET
    ;

type_specifier_nonarray
    : VOID_TYPE
    | FLOAT_TYPE
    | HALF_TYPE
    | FIXED_TYPE
    | INT_TYPE
    | BOOL_TYPE
    | VEC2
    | VEC3
    | VEC4
    | HVEC2
    | HVEC3
    | HVEC4
    | FVEC2
    | FVEC3
    | FVEC4
    | BVEC2
    | BVEC3
    | BVEC4
    | IVEC2
    | IVEC3
    | IVEC4
    | MATRIX2x2
    | MATRIX2x3
    | MATRIX2x4
    | MATRIX3x2
    | MATRIX3x3
    | MATRIX3x4
    | MATRIX4x2
    | MATRIX4x3
    | MATRIX4x4
    | HMATRIX2x2
    | HMATRIX2x3
    | HMATRIX2x4
    | HMATRIX3x2
    | HMATRIX3x3
    | HMATRIX3x4
    | HMATRIX4x2
    | HMATRIX4x3
    | HMATRIX4x4
    | FMATRIX2x2
    | FMATRIX2x3
    | FMATRIX2x4
    | FMATRIX3x2
    | FMATRIX3x3
    | FMATRIX3x4
    | FMATRIX4x2
    | FMATRIX4x3
    | FMATRIX4x4
    | SAMPLER1D
    | ISAMPLER1D
    | SAMPLER2D
    | SAMPLER2DHIGHP
    | SAMPLER2DDEPTH
    | ISAMPLER2D
    | USAMPLER2D
    | SAMPLER3D
    | ISAMPLER3D
    | SAMPLERCUBE
    | ISAMPLERCUBE
    | SAMPLER2DSHADOW
    | SAMPLER2DMS
    | SAMPLER2DMSHIGHP
    | SAMPLER2DMSDEPTH
    | SAMPLER2DARRAY
    | SAMPLERBUFFER
    | ISAMPLERBUFFER
    | struct_specifier
    | TYPE_NAME
    ;

struct_specifier
    : STRUCT IDENTIFIER LEFT_BRACE struct_declaration_list RIGHT_BRACE
    ;

struct_declaration_list
    : struct_declaration
    | struct_declaration_list struct_declaration
    ;

struct_declaration
    : type_specifier struct_declarator SEMICOLON
    ;

struct_declarator
    : IDENTIFIER
    | IDENTIFIER COLON IDENTIFIER
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER
    ;

initializer
    : assign_expression
    | initialization_list
    ;

declaration_statement
    : declaration
    ;

statement
    : compound_statement
    | simple_statement
    ;

simple_statement
    : declaration_statement
    | expression_statement
    | selection_statement
    | iteration_statement
    | jump_statement
    ;

compound_statement
    : LEFT_BRACE RIGHT_BRACE
    ;

open_scope
    : %empty
    ;

close_scope
    : %empty
    ;

compound_statement
    : LEFT_BRACE open_scope statement_list close_scope RIGHT_BRACE
    ;

statement_no_new_scope
    : compound_statement_no_new_scope
    | simple_statement
    ;

compound_statement_no_new_scope
    : LEFT_BRACE RIGHT_BRACE
    | LEFT_BRACE statement_list RIGHT_BRACE
    ;

statement_list
    : statement
    | statement_list statement
    ;

expression_statement
    : SEMICOLON
    | expression SEMICOLON
    ;

selection_statement
    : IF LEFT_PAREN expression RIGHT_PAREN selection_rest_statement
    ;

selection_rest_statement
    : statement ELSE statement
    | statement
    ;

condition
    : expression
    | fully_specified_type IDENTIFIER EQUAL initializer
    ;

while_scope
    : %empty
    ;

iteration_statement
    : WHILE LEFT_PAREN while_scope condition RIGHT_PAREN statement_no_new_scope
    ;

do_scope
    : %empty
    ;

iteration_statement
    : DO do_scope statement WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON
    ;

for_scope
    : %empty
    ;

iteration_statement
    : FOR LEFT_PAREN for_scope for_init_statement for_rest_statement RIGHT_PAREN statement_no_new_scope
    ;

for_init_statement
    : expression_statement
    | declaration_statement
    ;

conditionopt
    : condition
    | %empty
    ;

for_rest_statement
    : conditionopt SEMICOLON
    | conditionopt SEMICOLON expression
    ;

jump_statement
    : CONTINUE SEMICOLON
    | BREAK SEMICOLON
    | RETURN SEMICOLON
    | RETURN expression SEMICOLON
    | DISCARD SEMICOLON
    ;

translation_unit
    : external_declaration
    | translation_unit external_declaration
    ;

external_declaration
    : function_definition
    | declaration
    | SEMICOLON
    ;

function_body_start
    : %empty
    ;

function_definition
    : function_prototype function_body_start compound_statement_no_new_scope
    ;

initialization_list
    : LEFT_BRACE initializer_list RIGHT_BRACE
    | LEFT_BRACE initializer_list COMMA RIGHT_BRACE
    ;

initializer_list
    : assign_expression
    | initialization_list
    | initializer_list COMMA assign_expression
    | initializer_list COMMA initialization_list
    ;

register_specifier
    : COLON REGISTER LEFT_PAREN IDENTIFIER RIGHT_PAREN
    ;

semantic
    : COLON IDENTIFIER
    ;

type_info
    : %empty
    | semantic
    | register_specifier
    | semantic register_specifier
    ;

%%

// The other parts of the compiler refer to rules by these numbers; keep the grammar so.
static_assert(YYNRULES == 271, "the grammar has 271 rules counting the start rule");
static_assert(YYNNTS == 80, "the grammar has 80 nonterminals");
static_assert(YYNSTATES == 396, "the parser has 396 states");

static void bxParsererror(void* scanner, ParseContext* context, const char* message)
{
    context->report(context->currentLocation, "syntax error", bxParserget_text(scanner), "%s", message);
    context->markFailed();
}
